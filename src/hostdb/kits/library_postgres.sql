-- The library's own objects on PostgreSQL, in schema koral beside the host's: the data the
-- terms of each volume of the entries book state, and the record of each official run of the
-- book and the books of the batches. "if not exists" throughout, so that the script also adds what an older database lacks.

-- What the opening and closing terms state of each establishment. Codes and numbers are kept
-- as digits only (CEP, CPF, NIRE), as the host keeps CNPJ and CPF. No foreign key to
-- koral_fis.empresa: the host's deletes must not depend on the library's rows.
create table if not exists koral.dados_termo_livro (
    codigo_empresa integer primary key,
    endereco varchar(200),
    cidade varchar(100),
    uf varchar(2),
    cep varchar(8),
    nire varchar(11),
    data_nire date,
    responsavel varchar(150),
    cpf_responsavel varchar(11),
    contador varchar(150),
    crc_contador varchar(20),
    cpf_contador varchar(11),
    local_assinatura varchar(100)
);

-- One row per official run of the book of a company group (the trimmed CNPJ and state
-- registration, as the company list groups): the period it covered, the first and last book and
-- page it printed, when and by whom (session_user: the account the session logged in with,
-- which "set role koral_user" does not change). An empty registration is kept as ''.
-- A run is recorded as pending ('P') before its first page, completed with its last page and
-- the SHA-256 of the file it wrote before the file takes its name, and confirmed ('C') after;
-- a pending run that never confirmed is settled by the next run of its group: confirmed when
-- the file it names holds exactly those bytes, else abandoned ('A'). folha_encerramento is the
-- sheet of the closing term that closed the run's last volume, when the run closed it;
-- codigo_verificacao is what the closing terms print, to find the record from paper.
create sequence if not exists koral.emissao_oficial_livro_seq;
create table if not exists koral.emissao_oficial_livro (
    id bigint primary key default nextval('koral.emissao_oficial_livro_seq'),
    cnpj varchar(14) not null,
    inscricao_estadual varchar(20) not null,
    data_inicial date not null,
    data_final date not null,
    livro_inicial integer not null,
    folha_inicial integer not null,
    livro_final integer not null,
    folha_final integer not null,
    emitido_em timestamp(0) not null,
    usuario varchar(128) not null,
    situacao char(1) not null default 'C'
        constraint emissao_oficial_livro_situacao check (situacao in ('P', 'C', 'A')),
    folha_encerramento integer,
    sha256 varchar(64),
    codigo_verificacao varchar(14),
    arquivo varchar(4096),
    constraint emissao_oficial_livro_periodo check (data_inicial <= data_final),
    constraint emissao_oficial_livro_inicio check (livro_inicial >= 1 and folha_inicial >= 1),
    constraint emissao_oficial_livro_fim check (
        livro_final > livro_inicial
        or (livro_final = livro_inicial and folha_final >= folha_inicial))
);
alter sequence koral.emissao_oficial_livro_seq owned by koral.emissao_oficial_livro.id;
create index if not exists emissao_oficial_livro_grupo
    on koral.emissao_oficial_livro (cnpj, inscricao_estadual, data_inicial, data_final);
create index if not exists emissao_oficial_livro_sha256 on koral.emissao_oficial_livro (sha256);
create unique index if not exists emissao_oficial_livro_codigo
    on koral.emissao_oficial_livro (codigo_verificacao);

-- The rules of the records, which hold for every account, the table's owner too: the library's
-- role may only do what the library does. A run is added pending, by and for the session's own
-- account (session_user), at the server's time: the values given for them do not count. Only
-- the account that added a pending run completes it (its pages, closing sheet and file's hash);
-- the next run of the group settles one that another account's run left behind: it abandons it,
-- or confirms it once it was completed, changing nothing else of it. The server's time is the
-- time of the confirmation. A run once confirmed or abandoned is never changed; no run is ever
-- deleted. Two confirmed runs of one group never share a page nor a day: the check takes a lock
-- of the group until the end of the transaction, so that two confirmations at once cannot both
-- miss each other.
alter table koral.emissao_oficial_livro alter column situacao set default 'P';
alter table koral.emissao_oficial_livro alter column usuario set default session_user;
alter table koral.emissao_oficial_livro alter column emitido_em set default localtimestamp(0);
create or replace function koral.emissao_oficial_livro_imutavel() returns trigger
language plpgsql set search_path = pg_catalog, pg_temp as $$
declare
    v_outra bigint;
begin
    if tg_op = 'DELETE' then
        raise exception 'A emissão oficial nº % não pode ser excluída: os registros das emissões '
                        'oficiais são permanentes.', old.id;
    end if;
    if tg_op = 'INSERT' then
        if new.situacao is distinct from 'P' then
            raise exception 'Uma emissão oficial só é registrada pendente (situação P), antes da '
                            'primeira folha; a situação % não é aceita.', coalesce(new.situacao, 'nula');
        end if;
        new.usuario := session_user;
        new.emitido_em := localtimestamp(0);
        return new;
    end if;
    if old.situacao <> 'P' then
        raise exception 'A emissão oficial nº % já foi concluída e não pode ser alterada.', old.id;
    end if;
    if new.id <> old.id or new.cnpj <> old.cnpj
       or new.inscricao_estadual <> old.inscricao_estadual
       or new.data_inicial <> old.data_inicial or new.data_final <> old.data_final
       or new.usuario <> old.usuario
       or new.codigo_verificacao is distinct from old.codigo_verificacao
       or new.arquivo is distinct from old.arquivo then
        raise exception 'A emissão oficial nº % só pode ser completada, não alterada.', old.id;
    end if;
    if old.usuario <> session_user then
        if new.situacao = 'P' then
            raise exception 'A emissão oficial nº % é de %: só quem a registrou a completa.',
                            old.id, old.usuario;
        end if;
        if new.livro_inicial <> old.livro_inicial or new.folha_inicial <> old.folha_inicial
           or new.livro_final <> old.livro_final or new.folha_final <> old.folha_final
           or new.folha_encerramento is distinct from old.folha_encerramento
           or new.sha256 is distinct from old.sha256 then
            raise exception 'A emissão oficial nº % é de %: outro usuário só a confirma ou anula, '
                            'sem mudar as folhas nem o hash.', old.id, old.usuario;
        end if;
        if new.situacao = 'C' and old.sha256 is null then
            raise exception 'A emissão oficial nº % é de % e não foi completada: outro usuário só '
                            'pode anulá-la.', old.id, old.usuario;
        end if;
    end if;
    if new.situacao = 'C' then
        new.emitido_em := localtimestamp(0);
        perform pg_advisory_xact_lock(hashtext('koral.emissao_oficial_livro'),
                                      hashtext(new.cnpj || '/' || new.inscricao_estadual));
        select o.id into v_outra
          from koral.emissao_oficial_livro o
         where o.cnpj = new.cnpj
           and o.inscricao_estadual = new.inscricao_estadual
           and o.situacao = 'C'
           and o.id <> new.id
           and ((o.data_inicial <= new.data_final and o.data_final >= new.data_inicial)
                or ((o.livro_inicial, o.folha_inicial) <= (new.livro_final, new.folha_final)
                    and (new.livro_inicial, new.folha_inicial) <= (o.livro_final, o.folha_final)))
         order by o.id
         limit 1;
        if found then
            raise exception 'A emissão oficial nº % não pode ser confirmada: as folhas ou o período '
                            'dela coincidem com os da emissão oficial nº %.', new.id, v_outra;
        end if;
    else
        new.emitido_em := old.emitido_em;
    end if;
    return new;
end
$$;
create or replace trigger emissao_oficial_livro_imutavel
    before insert or update or delete on koral.emissao_oficial_livro
    for each row execute function koral.emissao_oficial_livro_imutavel();
create or replace function koral.emissao_oficial_livro_sem_truncate() returns trigger
language plpgsql as $$
begin
    raise exception 'Os registros das emissões oficiais (koral.emissao_oficial_livro) são '
                    'permanentes: truncate não é aceito.';
end
$$;
create or replace trigger emissao_oficial_livro_sem_truncate
    before truncate on koral.emissao_oficial_livro
    for each statement execute function koral.emissao_oficial_livro_sem_truncate();

-- The library's role reads the term data, which the host's users keep; reads the runs, adds a
-- pending one with an id of the sequence, and completes, confirms or abandons pending ones, as
-- the rules above let it. Rights given by older scripts (delete, truncate, every column) go.
grant select on koral.dados_termo_livro to koral_user;
revoke all on koral.emissao_oficial_livro from public, koral_user;
grant select on koral.emissao_oficial_livro to koral_user;
grant insert (id, cnpj, inscricao_estadual, data_inicial, data_final, livro_inicial,
              folha_inicial, livro_final, folha_final, emitido_em, usuario, situacao,
              codigo_verificacao, arquivo)
    on koral.emissao_oficial_livro to koral_user;
grant update (livro_inicial, folha_inicial, livro_final, folha_final, folha_encerramento, sha256,
              situacao)
    on koral.emissao_oficial_livro to koral_user;
revoke all on sequence koral.emissao_oficial_livro_seq from public, koral_user;
grant usage on sequence koral.emissao_oficial_livro_seq to koral_user;

-- The books of the batches, one row per batch, group and month: which process on which machine
-- printed it or prints it now, and how it ended. Batches started with the same command share
-- their books through these rows and the groups' locks; a batch run again after every process of
-- it ended starts its rows anew. lote is the command's key; grupo is the group's code in the
-- company list. situacao: 'I' printing, 'G' written, 'R' recorded before the batch (not printed
-- again), 'F' failed (motivo says why), 'N' not printed because an earlier month of the group
-- failed, 'X' interrupted (printed again by the batch's next process to take the group).
-- assinado_por: the certificate holder who signed a written book; empty when it is not signed.
create table if not exists koral.lote_livro (
    lote varchar(64) not null,
    grupo integer not null,
    cnpj varchar(14) not null,
    inscricao_estadual varchar(20) not null,
    competencia date not null,
    situacao char(1) not null
        constraint lote_livro_situacao check (situacao in ('I', 'G', 'R', 'F', 'N', 'X')),
    maquina varchar(255) not null,
    processo bigint not null,
    iniciado_em timestamp(0) not null,
    concluido_em timestamp(0),
    paginas integer,
    termos integer,
    livro_final integer,
    folha_final integer,
    arquivo varchar(4096),
    motivo varchar(4000),
    assinado_por varchar(255),
    constraint lote_livro_chave primary key (lote, grupo, competencia)
);
create index if not exists lote_livro_competencia on koral.lote_livro (competencia);
grant select, insert, update, delete on koral.lote_livro to koral_user;
