-- The library's own objects on SQLite, in the file of schema koral beside the host's: the data
-- the terms of each volume of the entries book state, and the record of each official run of
-- the book and the books of the batches. "if not exists" throughout, so that the script also adds what an older database
-- lacks. Dates are ISO-8601 text, as the host's.

-- What the opening and closing terms state of each establishment. Codes and numbers are kept
-- as digits only (CEP, CPF, NIRE), as the host keeps CNPJ and CPF. No foreign key to
-- koral_fis.empresa: it lives in another file, and the host's deletes must not depend on us.
create table if not exists koral.dados_termo_livro (
    codigo_empresa integer primary key,
    endereco varchar(200),
    cidade varchar(100),
    uf varchar(2),
    cep varchar(8),
    nire varchar(11),
    data_nire text,
    responsavel varchar(150),
    cpf_responsavel varchar(11),
    contador varchar(150),
    crc_contador varchar(20),
    cpf_contador varchar(11),
    local_assinatura varchar(100)
);

-- One row per official run of the book of a company group (the trimmed CNPJ and state
-- registration, as the company list groups): the period it covered, the first and last book and
-- page it printed, when and by whom. An empty registration is kept as ''. A run is recorded as
-- pending ('P') before its first page, completed with its last page and the SHA-256 of the file
-- it wrote before the file takes its name, and confirmed ('C') after; a pending run that never
-- confirmed is settled by the next run of its group (confirmed when the file it names holds
-- exactly those bytes, else abandoned, 'A'). folha_encerramento is the sheet of the closing term
-- that closed the run's last volume; codigo_verificacao is what the closing terms print.
create table if not exists koral.emissao_oficial_livro (
    id integer primary key,
    cnpj varchar(14) not null,
    inscricao_estadual varchar(20) not null,
    data_inicial text not null,
    data_final text not null,
    livro_inicial integer not null,
    folha_inicial integer not null,
    livro_final integer not null,
    folha_final integer not null,
    emitido_em text not null,
    usuario varchar(128) not null,
    situacao char(1) not null default 'P' check (situacao in ('P', 'C', 'A')),
    folha_encerramento integer,
    sha256 varchar(64),
    codigo_verificacao varchar(14),
    arquivo varchar(4096),
    check (data_inicial <= data_final),
    check (livro_inicial >= 1 and folha_inicial >= 1),
    check (livro_final > livro_inicial
           or (livro_final = livro_inicial and folha_final >= folha_inicial))
);
create index if not exists koral.emissao_oficial_livro_grupo
    on emissao_oficial_livro (cnpj, inscricao_estadual, data_inicial, data_final);
create index if not exists koral.emissao_oficial_livro_sha256 on emissao_oficial_livro (sha256);
create unique index if not exists koral.emissao_oficial_livro_codigo
    on emissao_oficial_livro (codigo_verificacao);

-- The rules of the records, as far as a database without accounts can hold them (anyone who
-- may write its file may write any row, and the user is the one the library gives): a run is
-- added pending; a pending one changes only its pages, its file's hash, its state and its time;
-- a run once confirmed or abandoned is never changed; no run is deleted; two confirmed runs of
-- one group never share a page nor a day. Dropped and made again, so that an older database
-- gets these rules from atualizar-db.
drop trigger if exists koral.emissao_oficial_livro_pendente;
create trigger koral.emissao_oficial_livro_pendente
before insert on emissao_oficial_livro
when new.situacao is not 'P'
begin
    select raise(abort, 'Uma emissão oficial só é registrada pendente (situação P), antes da primeira folha.');
end;
drop trigger if exists koral.emissao_oficial_livro_imutavel;
create trigger koral.emissao_oficial_livro_imutavel
before update on emissao_oficial_livro
when old.situacao <> 'P'
  or new.id <> old.id or new.cnpj <> old.cnpj or new.inscricao_estadual <> old.inscricao_estadual
  or new.data_inicial <> old.data_inicial or new.data_final <> old.data_final
  or new.usuario <> old.usuario or new.codigo_verificacao is not old.codigo_verificacao
  or new.arquivo is not old.arquivo
begin
    select raise(abort, 'A emissão oficial já foi concluída e não pode ser alterada.');
end;
drop trigger if exists koral.emissao_oficial_livro_sobreposta;
create trigger koral.emissao_oficial_livro_sobreposta
before update on emissao_oficial_livro
when new.situacao = 'C' and old.situacao = 'P'
 and exists (select 1
               from emissao_oficial_livro o
              where o.cnpj = new.cnpj
                and o.inscricao_estadual = new.inscricao_estadual
                and o.situacao = 'C'
                and o.id <> new.id
                and ((o.data_inicial <= new.data_final and o.data_final >= new.data_inicial)
                     or ((o.livro_inicial, o.folha_inicial) <= (new.livro_final, new.folha_final)
                         and (new.livro_inicial, new.folha_inicial)
                             <= (o.livro_final, o.folha_final))))
begin
    select raise(abort, 'A emissão oficial não pode ser confirmada: as folhas ou o período dela coincidem com os de outra emissão oficial confirmada do grupo.');
end;
drop trigger if exists koral.emissao_oficial_livro_sem_exclusao;
create trigger koral.emissao_oficial_livro_sem_exclusao
before delete on emissao_oficial_livro
begin
    select raise(abort, 'A emissão oficial não pode ser excluída: os registros das emissões oficiais são permanentes.');
end;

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
    competencia text not null,
    situacao char(1) not null check (situacao in ('I', 'G', 'R', 'F', 'N', 'X')),
    maquina varchar(255) not null,
    processo integer not null,
    iniciado_em text not null,
    concluido_em text,
    paginas integer,
    termos integer,
    livro_final integer,
    folha_final integer,
    arquivo varchar(4096),
    motivo varchar(4000),
    assinado_por varchar(255),
    primary key (lote, grupo, competencia)
);
create index if not exists koral.lote_livro_competencia on lote_livro (competencia);
