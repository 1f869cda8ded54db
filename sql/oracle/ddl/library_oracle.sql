-- The library's own objects on Oracle, in schema KORAL beside the host's: the data the terms of
-- each volume of the entries book state, and the record of each official run of the book. The
-- same tables, columns and rules as the SQLite and PostgreSQL kits (src/hostdb/kits/library_*.sql);
-- run once by the host's administrator, as the owner of KORAL.

-- What the opening and closing terms state of each establishment. Codes and numbers are kept
-- as digits only (CEP, CPF, NIRE), as the host keeps CNPJ and CPF. No foreign key to
-- KORAL_FIS.EMPRESA: the host's deletes must not depend on the library's rows.
CREATE TABLE KORAL.DADOS_TERMO_LIVRO (
    CODIGO_EMPRESA NUMBER(6) NOT NULL,
    ENDERECO VARCHAR2(200),
    CIDADE VARCHAR2(100),
    UF VARCHAR2(2),
    CEP VARCHAR2(8),
    NIRE VARCHAR2(11),
    DATA_NIRE DATE,
    RESPONSAVEL VARCHAR2(150),
    CPF_RESPONSAVEL VARCHAR2(11),
    CONTADOR VARCHAR2(150),
    CRC_CONTADOR VARCHAR2(20),
    CPF_CONTADOR VARCHAR2(11),
    LOCAL_ASSINATURA VARCHAR2(100),
    CONSTRAINT DADOS_TERMO_LIVRO_PK PRIMARY KEY (CODIGO_EMPRESA)
);

-- One row per official run of the book of a company group (the trimmed CNPJ and state
-- registration, as the company list groups): the period it covered, the first and last book and
-- page it printed, when and by whom (the session's user, which SET ROLE does not change). An
-- empty registration is NULL here, as Oracle keeps every empty text: the statements compare it
-- through NVL.
CREATE SEQUENCE KORAL.EMISSAO_OFICIAL_LIVRO_SEQ;
CREATE TABLE KORAL.EMISSAO_OFICIAL_LIVRO (
    ID NUMBER(18) NOT NULL,
    CNPJ VARCHAR2(14) NOT NULL,
    INSCRICAO_ESTADUAL VARCHAR2(20),
    DATA_INICIAL DATE NOT NULL,
    DATA_FINAL DATE NOT NULL,
    LIVRO_INICIAL NUMBER(9) NOT NULL,
    FOLHA_INICIAL NUMBER(9) NOT NULL,
    LIVRO_FINAL NUMBER(9) NOT NULL,
    FOLHA_FINAL NUMBER(9) NOT NULL,
    EMITIDO_EM DATE NOT NULL,
    USUARIO VARCHAR2(128) NOT NULL,
    SITUACAO CHAR(1) DEFAULT 'P' NOT NULL,
    FOLHA_ENCERRAMENTO NUMBER(9),
    SHA256 VARCHAR2(64),
    CODIGO_VERIFICACAO VARCHAR2(14),
    ARQUIVO VARCHAR2(4000),
    CONSTRAINT EMISSAO_OFICIAL_LIVRO_SITUACAO CHECK (SITUACAO IN ('P', 'C', 'A')),
    CONSTRAINT EMISSAO_OFICIAL_LIVRO_PK PRIMARY KEY (ID),
    CONSTRAINT EMISSAO_OFICIAL_LIVRO_PERIODO CHECK (DATA_INICIAL <= DATA_FINAL),
    CONSTRAINT EMISSAO_OFICIAL_LIVRO_INICIO CHECK (LIVRO_INICIAL >= 1 AND FOLHA_INICIAL >= 1),
    CONSTRAINT EMISSAO_OFICIAL_LIVRO_FIM CHECK (
        LIVRO_FINAL > LIVRO_INICIAL
        OR (LIVRO_FINAL = LIVRO_INICIAL AND FOLHA_FINAL >= FOLHA_INICIAL))
);
CREATE INDEX KORAL.EMISSAO_OFICIAL_LIVRO_GRUPO
    ON KORAL.EMISSAO_OFICIAL_LIVRO (CNPJ, NVL(INSCRICAO_ESTADUAL, ' '), DATA_INICIAL, DATA_FINAL);
CREATE INDEX KORAL.EMISSAO_OFICIAL_LIVRO_SHA256 ON KORAL.EMISSAO_OFICIAL_LIVRO (SHA256);
CREATE UNIQUE INDEX KORAL.EMISSAO_OFICIAL_LIVRO_CODIGO
    ON KORAL.EMISSAO_OFICIAL_LIVRO (CODIGO_VERIFICACAO);

-- A run is recorded as pending ('P') before its first page, completed with its last page and the
-- SHA-256 of its file before the file takes its name, and confirmed ('C') after; a pending run
-- that never confirmed is settled by the next run of its group (abandoned: 'A').
-- The rules of the records, which hold for every account, KORAL too: the library's role may only
-- do what the library does. A run is added pending, by and for the session's own user (which SET
-- ROLE does not change), at the server's time: the values given for them do not count. Only the
-- user who added a pending run completes it (its pages, closing sheet and file's hash); the next
-- run of the group settles one that another user's run left behind: it abandons it, or confirms
-- it once it was completed, changing nothing else of it. A run once confirmed or abandoned is
-- never changed; no run is ever deleted nor truncated. Two confirmed runs of one group never
-- share a page nor a day: checked after the statement, when the table may be read again.
CREATE OR REPLACE TRIGGER KORAL.EMISSAO_OFICIAL_LIVRO_IMUTAVEL
    BEFORE INSERT OR UPDATE OR DELETE ON KORAL.EMISSAO_OFICIAL_LIVRO
    FOR EACH ROW
DECLARE
    V_USUARIO VARCHAR2(128) := SYS_CONTEXT('USERENV', 'SESSION_USER');
BEGIN
    IF DELETING THEN
        RAISE_APPLICATION_ERROR(-20001, 'A emissão oficial nº ' || :OLD.ID
                                || ' não pode ser excluída: os registros das emissões oficiais'
                                || ' são permanentes.');
    END IF;
    IF INSERTING THEN
        IF :NEW.SITUACAO IS NULL OR :NEW.SITUACAO <> 'P' THEN
            RAISE_APPLICATION_ERROR(-20002, 'Uma emissão oficial só é registrada pendente'
                                    || ' (situação P), antes da primeira folha.');
        END IF;
        :NEW.USUARIO := V_USUARIO;
        :NEW.EMITIDO_EM := SYSDATE;
        RETURN;
    END IF;
    IF :OLD.SITUACAO <> 'P' THEN
        RAISE_APPLICATION_ERROR(-20001, 'A emissão oficial nº ' || :OLD.ID
                                || ' já foi concluída e não pode ser alterada.');
    END IF;
    IF :NEW.ID <> :OLD.ID OR :NEW.CNPJ <> :OLD.CNPJ
       OR NVL(:NEW.INSCRICAO_ESTADUAL, ' ') <> NVL(:OLD.INSCRICAO_ESTADUAL, ' ')
       OR :NEW.DATA_INICIAL <> :OLD.DATA_INICIAL OR :NEW.DATA_FINAL <> :OLD.DATA_FINAL
       OR :NEW.USUARIO <> :OLD.USUARIO
       OR NVL(:NEW.CODIGO_VERIFICACAO, ' ') <> NVL(:OLD.CODIGO_VERIFICACAO, ' ')
       OR NVL(:NEW.ARQUIVO, ' ') <> NVL(:OLD.ARQUIVO, ' ') THEN
        RAISE_APPLICATION_ERROR(-20001, 'A emissão oficial nº ' || :OLD.ID
                                || ' só pode ser completada, não alterada.');
    END IF;
    IF :OLD.USUARIO <> V_USUARIO THEN
        IF :NEW.SITUACAO = 'P' THEN
            RAISE_APPLICATION_ERROR(-20001, 'A emissão oficial nº ' || :OLD.ID || ' é de '
                                    || :OLD.USUARIO || ': só quem a registrou a completa.');
        END IF;
        IF :NEW.LIVRO_INICIAL <> :OLD.LIVRO_INICIAL OR :NEW.FOLHA_INICIAL <> :OLD.FOLHA_INICIAL
           OR :NEW.LIVRO_FINAL <> :OLD.LIVRO_FINAL OR :NEW.FOLHA_FINAL <> :OLD.FOLHA_FINAL
           OR NVL(:NEW.FOLHA_ENCERRAMENTO, 0) <> NVL(:OLD.FOLHA_ENCERRAMENTO, 0)
           OR NVL(:NEW.SHA256, ' ') <> NVL(:OLD.SHA256, ' ') THEN
            RAISE_APPLICATION_ERROR(-20001, 'A emissão oficial nº ' || :OLD.ID || ' é de '
                                    || :OLD.USUARIO || ': outro usuário só a confirma ou anula,'
                                    || ' sem mudar as folhas nem o hash.');
        END IF;
        IF :NEW.SITUACAO = 'C' AND :OLD.SHA256 IS NULL THEN
            RAISE_APPLICATION_ERROR(-20001, 'A emissão oficial nº ' || :OLD.ID || ' é de '
                                    || :OLD.USUARIO || ' e não foi completada: outro usuário só'
                                    || ' pode anulá-la.');
        END IF;
    END IF;
    IF :NEW.SITUACAO = 'C' THEN
        :NEW.EMITIDO_EM := SYSDATE;
    ELSE
        :NEW.EMITIDO_EM := :OLD.EMITIDO_EM;
    END IF;
END;
/
CREATE OR REPLACE TRIGGER KORAL.EMISSAO_OFICIAL_SOBREPOSTA
    FOR UPDATE OF SITUACAO ON KORAL.EMISSAO_OFICIAL_LIVRO
    COMPOUND TRIGGER
    TYPE T_IDS IS TABLE OF NUMBER(18);
    V_IDS T_IDS := T_IDS();

    AFTER EACH ROW IS
    BEGIN
        IF :NEW.SITUACAO = 'C' AND :OLD.SITUACAO = 'P' THEN
            V_IDS.EXTEND;
            V_IDS(V_IDS.COUNT) := :NEW.ID;
        END IF;
    END AFTER EACH ROW;

    AFTER STATEMENT IS
        V_OUTRA NUMBER(18);
    BEGIN
        FOR I IN 1 .. V_IDS.COUNT LOOP
            SELECT MIN(O.ID) INTO V_OUTRA
              FROM KORAL.EMISSAO_OFICIAL_LIVRO N, KORAL.EMISSAO_OFICIAL_LIVRO O
             WHERE N.ID = V_IDS(I)
               AND O.CNPJ = N.CNPJ
               AND NVL(O.INSCRICAO_ESTADUAL, ' ') = NVL(N.INSCRICAO_ESTADUAL, ' ')
               AND O.SITUACAO = 'C'
               AND O.ID <> N.ID
               AND ((O.DATA_INICIAL <= N.DATA_FINAL AND O.DATA_FINAL >= N.DATA_INICIAL)
                    OR ((O.LIVRO_INICIAL < N.LIVRO_FINAL
                         OR (O.LIVRO_INICIAL = N.LIVRO_FINAL AND O.FOLHA_INICIAL <= N.FOLHA_FINAL))
                        AND (N.LIVRO_INICIAL < O.LIVRO_FINAL
                             OR (N.LIVRO_INICIAL = O.LIVRO_FINAL
                                 AND N.FOLHA_INICIAL <= O.FOLHA_FINAL))));
            IF V_OUTRA IS NOT NULL THEN
                RAISE_APPLICATION_ERROR(-20003, 'A emissão oficial nº ' || V_IDS(I)
                                        || ' não pode ser confirmada: as folhas ou o período dela'
                                        || ' coincidem com os da emissão oficial nº ' || V_OUTRA
                                        || '.');
            END IF;
        END LOOP;
    END AFTER STATEMENT;
END EMISSAO_OFICIAL_SOBREPOSTA;
/
-- TRUNCATE fires no row trigger: a trigger of the schema refuses it for the table.
CREATE OR REPLACE TRIGGER KORAL.EMISSAO_OFICIAL_SEM_TRUNCATE
    BEFORE TRUNCATE ON KORAL.SCHEMA
BEGIN
    IF ORA_DICT_OBJ_OWNER = 'KORAL' AND ORA_DICT_OBJ_NAME = 'EMISSAO_OFICIAL_LIVRO' THEN
        RAISE_APPLICATION_ERROR(-20004, 'Os registros das emissões oficiais'
                                || ' (KORAL.EMISSAO_OFICIAL_LIVRO) são permanentes: TRUNCATE não'
                                || ' é aceito.');
    END IF;
END;
/

-- The library's role reads the term data, which the host's users keep; reads the runs, adds a
-- pending one with an id of the sequence, and completes, confirms or abandons pending ones, as
-- the triggers above let it.
GRANT SELECT ON KORAL.DADOS_TERMO_LIVRO TO KORAL_USER;
GRANT SELECT ON KORAL.EMISSAO_OFICIAL_LIVRO TO KORAL_USER;
GRANT INSERT (ID, CNPJ, INSCRICAO_ESTADUAL, DATA_INICIAL, DATA_FINAL, LIVRO_INICIAL,
              FOLHA_INICIAL, LIVRO_FINAL, FOLHA_FINAL, EMITIDO_EM, USUARIO, SITUACAO,
              CODIGO_VERIFICACAO, ARQUIVO)
    ON KORAL.EMISSAO_OFICIAL_LIVRO TO KORAL_USER;
GRANT UPDATE (LIVRO_INICIAL, FOLHA_INICIAL, LIVRO_FINAL, FOLHA_FINAL, FOLHA_ENCERRAMENTO, SHA256,
              SITUACAO)
    ON KORAL.EMISSAO_OFICIAL_LIVRO TO KORAL_USER;
GRANT SELECT ON KORAL.EMISSAO_OFICIAL_LIVRO_SEQ TO KORAL_USER;

-- The books of the batches, one row per batch, group and month: which process on which machine
-- printed it or prints it now, and how it ended. Batches started with the same command share
-- their books through these rows and the groups' locks; a batch run again after every process of
-- it ended starts its rows anew. LOTE is the command's key; GRUPO is the group's code in the
-- company list. SITUACAO: 'I' printing, 'G' written, 'R' recorded before the batch (not printed
-- again), 'F' failed (MOTIVO says why), 'N' not printed because an earlier month of the group
-- failed, 'X' interrupted (printed again by the batch's next process to take the group).
-- ASSINADO_POR: the certificate holder who signed a written book; empty when it is not signed.
CREATE TABLE KORAL.LOTE_LIVRO (
    LOTE VARCHAR2(64) NOT NULL,
    GRUPO NUMBER(9) NOT NULL,
    CNPJ VARCHAR2(14),
    INSCRICAO_ESTADUAL VARCHAR2(20),
    COMPETENCIA DATE NOT NULL,
    SITUACAO CHAR(1) NOT NULL,
    MAQUINA VARCHAR2(255),
    PROCESSO NUMBER(19) NOT NULL,
    INICIADO_EM DATE NOT NULL,
    CONCLUIDO_EM DATE,
    PAGINAS NUMBER(9),
    TERMOS NUMBER(9),
    LIVRO_FINAL NUMBER(9),
    FOLHA_FINAL NUMBER(9),
    ARQUIVO VARCHAR2(4000),
    MOTIVO VARCHAR2(4000),
    ASSINADO_POR VARCHAR2(255),
    CONSTRAINT LOTE_LIVRO_SITUACAO CHECK (SITUACAO IN ('I', 'G', 'R', 'F', 'N', 'X')),
    CONSTRAINT LOTE_LIVRO_CHAVE PRIMARY KEY (LOTE, GRUPO, COMPETENCIA)
);
CREATE INDEX KORAL.LOTE_LIVRO_COMPETENCIA ON KORAL.LOTE_LIVRO (COMPETENCIA);
GRANT SELECT, INSERT, UPDATE, DELETE ON KORAL.LOTE_LIVRO TO KORAL_USER;

-- Locks named by a text, which every session of the database sees: an official run holds its
-- group's, a batch's process the groups it prints and its batch's. A session lock, taken without
-- waiting (1 when taken, 0 when another session's keeps it from this one), exclusive ('X') or
-- shared ('S'), released by its holder or by the end of its session. The lock's handle is
-- allocated in a transaction of its own, which commits nothing of the caller's.
CREATE OR REPLACE FUNCTION KORAL.HANDLE_NOME(P_NOME VARCHAR2)
    RETURN VARCHAR2
IS
    PRAGMA AUTONOMOUS_TRANSACTION;
    V_HANDLE VARCHAR2(128);
BEGIN
    DBMS_LOCK.ALLOCATE_UNIQUE('KORAL_' || P_NOME, V_HANDLE);
    COMMIT;
    RETURN V_HANDLE;
END;
/
CREATE OR REPLACE FUNCTION KORAL.TRAVA_NOME(P_NOME VARCHAR2, P_MODO VARCHAR2)
    RETURN NUMBER
IS
BEGIN
    RETURN CASE DBMS_LOCK.REQUEST(KORAL.HANDLE_NOME(P_NOME),
                                  CASE P_MODO WHEN 'S' THEN DBMS_LOCK.S_MODE
                                              ELSE DBMS_LOCK.X_MODE END, 0, FALSE)
               WHEN 0 THEN 1 WHEN 4 THEN 1 ELSE 0 END;
END;
/
CREATE OR REPLACE FUNCTION KORAL.LIBERA_NOME(P_NOME VARCHAR2, P_MODO VARCHAR2)
    RETURN NUMBER
IS
BEGIN
    RETURN CASE DBMS_LOCK.RELEASE(KORAL.HANDLE_NOME(P_NOME)) WHEN 0 THEN 1 ELSE 0 END;
END;
/
-- Whether a session holds the lock: an exclusive request that is not granted at once; granted,
-- it is given back at once.
CREATE OR REPLACE FUNCTION KORAL.NOME_TRAVADO(P_NOME VARCHAR2)
    RETURN NUMBER
IS
    V_HANDLE VARCHAR2(128) := KORAL.HANDLE_NOME(P_NOME);
    V_RESULT NUMBER;
BEGIN
    V_RESULT := DBMS_LOCK.REQUEST(V_HANDLE, DBMS_LOCK.X_MODE, 0, FALSE);
    IF V_RESULT = 0 THEN
        V_RESULT := DBMS_LOCK.RELEASE(V_HANDLE);
        RETURN 0;
    END IF;
    RETURN 1;
END;
/
GRANT EXECUTE ON KORAL.TRAVA_NOME TO KORAL_USER;
GRANT EXECUTE ON KORAL.LIBERA_NOME TO KORAL_USER;
GRANT EXECUTE ON KORAL.NOME_TRAVADO TO KORAL_USER;
