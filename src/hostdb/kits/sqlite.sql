-- The host's objects on SQLite: one attached file per schema (koral, koral_fis, koral_mat,
-- koral_ven). Dates are ISO-8601 text, amounts and rates REAL, codes INTEGER. The server's
-- functions are C++ functions registered on every connection. The session rows need no keeping
-- apart; the book's filter lists are written to each connection's own temporary table
-- (temp.clausula_in), so that processes printing at once neither share nor lock them. The table
-- below stays for hosts that keep lists of their own.

create table koral.koral_session (
    name varchar(100) not null,
    c_value varchar(4000),
    n_value real
);

create table koral.clausula_in (
    chave integer not null,
    numero real,
    data text,
    caracter varchar(4000)
);
create index koral.clausula_in_chave on clausula_in (chave);

create table koral.config_koral (
    numero_pagina_livro_entrada real,
    pagina_inicial_livro_entrada real
);

create table koral.empresas_permitidas (
    codigo_empresa integer primary key
);

create table koral.erro_mensagem (
    ordem integer primary key,
    padrao varchar(200) not null,
    mensagem varchar(2000) not null
);

create table koral_fis.empresa (
    codigo_empresa integer primary key,
    razao_social varchar(150) not null,
    cgc varchar(14),
    inscricao_estadual varchar(20),
    uf varchar(2),
    tipo_pessoa varchar(1),
    incide_ipi varchar(1)
);

create table koral_fis.modelo_documento_efd (
    codigo varchar(2) primary key,
    descricao varchar(100),
    eletronico integer not null
);

create table koral_fis.inconsistencia_contabilizacao (
    codigo_empresa integer,
    data text,
    chave integer,
    especie varchar(20),
    documento varchar(20),
    descricao_erro varchar(4000)
);

-- What the host's accounting found and has not shown yet; grava_inconsistencia copies it.
create table koral_fis.inconsistencia_pendente (
    codigo_empresa integer,
    data text,
    chave integer,
    especie varchar(20),
    documento varchar(20),
    descricao_erro varchar(4000)
);

-- One row per line of an entry document, each carrying its document's header data.
create table koral_fis.nota_entrada_linha (
    id_nota_fiscal integer not null,
    data_emissao text not null,
    especie varchar(10),
    serie varchar(5),
    documento integer not null,
    chave_acesso varchar(44),
    cpf_cnpj varchar(18),
    rg_inscricao varchar(20),
    valor_total real not null default 0,
    observacoes_livros varchar(4000),
    codigo_empresa integer not null,
    uf varchar(2),
    data_saida_entrada text not null,
    razao_social varchar(150),
    situacao_nfe varchar(1),
    modelo varchar(2),
    cfop integer,
    categoria integer,
    valor_contabil real not null default 0,
    base_calculo_icms real not null default 0,
    aliquota_icms real not null default 0,
    valor_icms real not null default 0,
    valor_icms_isentas real not null default 0,
    valor_icms_outras real not null default 0,
    base_calculo_ipi real not null default 0,
    aliquota_ipi real not null default 0,
    vlr_ipi_item real not null default 0,
    valor_ipi_isentas real not null default 0,
    valor_ipi_outras real not null default 0,
    valor_icms_diferencial real not null default 0,
    valor_icms_st real not null default 0,
    base_calculo_icms_st real not null default 0
);
create index koral_fis.nota_entrada_linha_periodo
    on nota_entrada_linha (codigo_empresa, data_saida_entrada);
create index koral_fis.nota_entrada_linha_nota on nota_entrada_linha (id_nota_fiscal);

-- A view names tables of its own file without the schema.
create view koral_fis.v_nota_entrada_icms as
select id_nota_fiscal, data_emissao, especie, serie, documento, chave_acesso, cpf_cnpj,
       rg_inscricao, valor_total, observacoes_livros, codigo_empresa, uf, data_saida_entrada,
       razao_social, situacao_nfe, modelo, cfop, categoria, valor_contabil, base_calculo_icms,
       aliquota_icms, valor_icms, valor_icms_isentas, valor_icms_outras, base_calculo_ipi,
       aliquota_ipi, vlr_ipi_item, valor_ipi_isentas, valor_ipi_outras, valor_icms_diferencial,
       valor_icms_st, base_calculo_icms_st
  from nota_entrada_linha;

create table koral_mat.inutilizacao_nfe (
    id_inutilizacao_nfe integer primary key,
    codigo_empresa integer not null,
    data_criacao text not null,
    serie varchar(5) not null,
    numero_inicial integer not null,
    numero_final integer not null,
    numero_protocolo varchar(20)
);

create table koral_mat.natureza_operacao (
    codigo_natureza_operacao real primary key,
    nome varchar(200) not null,
    ativo integer not null,
    operacao varchar(1) not null
);

create table koral_mat.categoria_nota_entrada (
    sequencial_categoria_entrada integer primary key,
    descricao varchar(100) not null
);

create table koral_mat.estado (
    uf varchar(2) primary key,
    nome varchar(50) not null
);

create table koral_ven.parametros (
    codigo_empresa integer primary key,
    serie_materia_prima varchar(5),
    serie_devolucao_saida varchar(5),
    serie_nota_frete varchar(5),
    serie_devolucao_entrada varchar(5),
    serie_dev_materia_prima varchar(5)
);
