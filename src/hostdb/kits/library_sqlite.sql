-- The library's own objects on SQLite, in the file of schema koral beside the host's: the data
-- the terms of each volume of the entries book state, and the record of each official run of
-- the book. "if not exists" throughout, so that the script also adds what an older database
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
    local_assinatura varchar(100)
);

-- One row per official run of the book of a company group (the trimmed CNPJ and state
-- registration, as the company list groups): the period it covered, the first and last book and
-- page it printed, when and by whom. An empty registration is kept as ''.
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
    check (data_inicial <= data_final),
    check (livro_inicial >= 1 and folha_inicial >= 1),
    check (livro_final > livro_inicial
           or (livro_final = livro_inicial and folha_final >= folha_inicial))
);
create index if not exists koral.emissao_oficial_livro_grupo
    on emissao_oficial_livro (cnpj, inscricao_estadual, data_inicial, data_final);
