-- The host's objects on PostgreSQL: a schema per host schema, the server's functions in
-- PL/pgSQL. Packages become functions named package_routine (koral.pkg_koral_get_empresa).

create schema koral;
create schema koral_fis;
create schema koral_mat;
create schema koral_ven;

-- The id of this database session, made on its first use and kept in a session setting: a number
-- no other session of this database ever gets, and a random part that no other session can
-- guess. Neither depends on the role, so it stays the same after "set role".
create sequence koral.sessao_numero;

create function koral.sessao_id() returns text
language plpgsql stable as $$
declare
    v_id text := current_setting('koral.sessao_id', true);
begin
    if v_id is null or v_id = '' then
        v_id := nextval('koral.sessao_numero') || '-' || gen_random_uuid();
        perform set_config('koral.sessao_id', v_id, false);
    end if;
    return v_id;
end $$;

-- Session rows and filter lists are private to each database session: the tables keep every
-- session's rows with the server process that wrote them, and the views the library uses show,
-- insert and delete only this session's. The library's role reaches the rows only through the
-- views.
create table koral.koral_session_dados (
    sessao text not null default koral.sessao_id(),
    processo integer not null default pg_backend_pid(),
    name varchar(100) not null,
    c_value varchar(4000),
    n_value numeric
);
create index koral_session_dados_sessao on koral.koral_session_dados (sessao);
create view koral.koral_session as
select name, c_value, n_value from koral.koral_session_dados where sessao = koral.sessao_id();

create table koral.clausula_in_dados (
    sessao text not null default koral.sessao_id(),
    processo integer not null default pg_backend_pid(),
    chave integer not null,
    numero numeric,
    data date,
    caracter varchar(4000)
);
create index clausula_in_dados_chave on koral.clausula_in_dados (sessao, chave);
create view koral.clausula_in as
select chave, numero, data, caracter from koral.clausula_in_dados where sessao = koral.sessao_id();

-- The rows of sessions that ended, whose server process is gone, go at the first write of each
-- later session: nothing piles up and no job outside is needed. A live session's process is
-- always listed, so its rows stay; a process number used again only keeps old rows a while.
-- One session cleans at a time; the others leave it to that one.
create function koral.limpa_sessoes_encerradas() returns trigger
language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
begin
    if coalesce(current_setting('koral.sessoes_limpas', true), '') = '' then
        if pg_try_advisory_xact_lock(hashtext('koral.limpa_sessoes_encerradas')) then
            -- The list of processes is read after the snapshot of the deletes is taken: a row
            -- they can see was written by a process that had started by then.
            perform pg_stat_clear_snapshot();
            delete from koral.clausula_in_dados d
             where not exists (select 1 from pg_stat_activity a where a.pid = d.processo);
            perform pg_stat_clear_snapshot();
            delete from koral.koral_session_dados d
             where not exists (select 1 from pg_stat_activity a where a.pid = d.processo);
        end if;
        perform set_config('koral.sessoes_limpas', '1', false);
    end if;
    return null;
end $$;
create trigger limpa_sessoes_encerradas before insert on koral.koral_session_dados
    for each statement execute function koral.limpa_sessoes_encerradas();
create trigger limpa_sessoes_encerradas before insert on koral.clausula_in_dados
    for each statement execute function koral.limpa_sessoes_encerradas();

create table koral.config_koral (
    numero_pagina_livro_entrada numeric,
    pagina_inicial_livro_entrada numeric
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
    data date,
    chave integer,
    especie varchar(20),
    documento varchar(20),
    descricao_erro varchar(4000)
);

-- What the host's accounting found and has not shown yet; grava_inconsistencia copies it.
create table koral_fis.inconsistencia_pendente (
    codigo_empresa integer,
    data date,
    chave integer,
    especie varchar(20),
    documento varchar(20),
    descricao_erro varchar(4000)
);

-- One row per line of an entry document, each carrying its document's header data.
create table koral_fis.nota_entrada_linha (
    id_nota_fiscal integer not null,
    data_emissao date not null,
    especie varchar(10),
    serie varchar(5),
    documento integer not null,
    chave_acesso varchar(44),
    cpf_cnpj varchar(18),
    rg_inscricao varchar(20),
    valor_total numeric(15,2) not null default 0,
    observacoes_livros varchar(4000),
    codigo_empresa integer not null,
    uf varchar(2),
    data_saida_entrada date not null,
    razao_social varchar(150),
    situacao_nfe varchar(1),
    modelo varchar(2),
    cfop integer,
    categoria integer,
    valor_contabil numeric(15,2) not null default 0,
    base_calculo_icms numeric(15,2) not null default 0,
    aliquota_icms numeric(7,4) not null default 0,
    valor_icms numeric(15,2) not null default 0,
    valor_icms_isentas numeric(15,2) not null default 0,
    valor_icms_outras numeric(15,2) not null default 0,
    base_calculo_ipi numeric(15,2) not null default 0,
    aliquota_ipi numeric(7,4) not null default 0,
    vlr_ipi_item numeric(15,2) not null default 0,
    valor_ipi_isentas numeric(15,2) not null default 0,
    valor_ipi_outras numeric(15,2) not null default 0,
    valor_icms_diferencial numeric(15,2) not null default 0,
    valor_icms_st numeric(15,2) not null default 0,
    base_calculo_icms_st numeric(15,2) not null default 0
);
create index nota_entrada_linha_periodo
    on koral_fis.nota_entrada_linha (codigo_empresa, data_saida_entrada);
create index nota_entrada_linha_nota on koral_fis.nota_entrada_linha (id_nota_fiscal);

create view koral_fis.v_nota_entrada_icms as
select id_nota_fiscal, data_emissao, especie, serie, documento, chave_acesso, cpf_cnpj,
       rg_inscricao, valor_total, observacoes_livros, codigo_empresa, uf, data_saida_entrada,
       razao_social, situacao_nfe, modelo, cfop, categoria, valor_contabil, base_calculo_icms,
       aliquota_icms, valor_icms, valor_icms_isentas, valor_icms_outras, base_calculo_ipi,
       aliquota_ipi, vlr_ipi_item, valor_ipi_isentas, valor_ipi_outras, valor_icms_diferencial,
       valor_icms_st, base_calculo_icms_st
  from koral_fis.nota_entrada_linha;

create table koral_mat.inutilizacao_nfe (
    id_inutilizacao_nfe integer primary key,
    codigo_empresa integer not null,
    data_criacao timestamp not null,
    serie varchar(5) not null,
    numero_inicial integer not null,
    numero_final integer not null,
    numero_protocolo varchar(20)
);

create table koral_mat.natureza_operacao (
    codigo_natureza_operacao numeric(8,2) primary key,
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

-- Lays digits over a mask whose "#" are the digit places.
create function koral.aplica_mascara(p_digitos text, p_mascara text) returns text
language plpgsql immutable as $$
declare
    v_saida text := '';
    v_proximo integer := 1;
begin
    for i in 1 .. length(p_mascara) loop
        if substr(p_mascara, i, 1) = '#' then
            v_saida := v_saida || substr(p_digitos, v_proximo, 1);
            v_proximo := v_proximo + 1;
        else
            v_saida := v_saida || substr(p_mascara, i, 1);
        end if;
    end loop;
    return v_saida;
end $$;

-- 14 digits print as a CNPJ, 11 as a CPF; anything else is returned as it came.
create function koral.formata_cnpj(p_cnpj text) returns text
language sql immutable as $$
select case
         when p_cnpj ~ '^[0-9]{14}$' then koral.aplica_mascara(p_cnpj, '##.###.###/####-##')
         when p_cnpj ~ '^[0-9]{11}$' then koral.aplica_mascara(p_cnpj, '###.###.###-##')
         else p_cnpj
       end
$$;

-- A state registration in its state's own layout. Texts with letters (ISENTO, a rural producer
-- of SP) and registrations of other states or of an unexpected length come back unchanged.
create function koral.formata_rg_inscricao(p_inscricao text, p_tipo_pessoa text, p_uf text)
returns text
language plpgsql immutable as $$
declare
    v_digitos text;
    v_mascara text;
begin
    if p_inscricao is null or p_inscricao ~ '[^0-9./ -]' then
        return p_inscricao;
    end if;
    v_digitos := regexp_replace(p_inscricao, '[^0-9]', '', 'g');
    v_mascara := case upper(coalesce(p_uf, '')) || ':' || length(v_digitos)
                     when 'SP:12' then '###.###.###.###'
                     when 'MG:13' then '###.###.###/####'
                     when 'RJ:8' then '##.###.##-#'
                     when 'PR:10' then '########-##'
                     when 'SC:9' then '###.###.###'
                     when 'RS:10' then '###/#######'
                     when 'BA:8' then '######-##'
                     when 'BA:9' then '#######-##'
                     when 'GO:9' then '##.###.###-#'
                 end;
    if v_mascara is null then
        return p_inscricao;
    end if;
    return koral.aplica_mascara(v_digitos, v_mascara);
end $$;

create function koral.permissao_empresa(p_codigo_empresa numeric) returns integer
language sql stable as $$
select case when exists (select 1 from koral.empresas_permitidas
                          where codigo_empresa = p_codigo_empresa) then 1 else 0 end
$$;

-- The current company of this database session: null until set.
create function koral.pkg_koral_get_empresa() returns numeric
language sql stable as $$
select nullif(current_setting('koral.empresa', true), '')::numeric
$$;

create function koral.pkg_koral_set_empresa(p_codigo_empresa numeric) returns void
language sql volatile as $$
select set_config('koral.empresa', p_codigo_empresa::text, false);
select null::void;
$$;

create function koral.set_nls_parameters() returns void
language sql volatile as $$
select set_config('datestyle', 'ISO, DMY', false);
select null::void;
$$;

-- The user's text for an error text: the first pattern of koral.erro_mensagem that matches.
create function koral.pkg_erro_mensagem_erro(p_erro text) returns text
language sql stable as $$
select mensagem from koral.erro_mensagem where p_erro like padrao order by ordem limit 1
$$;

create function koral_fis.pkg_inconsistencia_contabil_grava_inconsistencia() returns void
language sql volatile as $$
insert into koral_fis.inconsistencia_contabilizacao
       (codigo_empresa, data, chave, especie, documento, descricao_erro)
select codigo_empresa, data, chave, especie, documento, descricao_erro
  from koral_fis.inconsistencia_pendente;
select null::void;
$$;

create function koral_fis.pkg_inconsistencia_contabil_zera_inconsistencia() returns void
language sql volatile as $$
delete from koral_fis.inconsistencia_pendente;
select null::void;
$$;

-- The library's rights. Roles belong to the whole cluster: the role may exist already, or be
-- created by another database's kit at the same moment.
do $$
begin
    if not exists (select 1 from pg_roles where rolname = 'koral_user') then
        create role koral_user nologin;
    end if;
exception
    when duplicate_object or unique_violation then
        null;
end $$;
grant usage on schema koral, koral_fis, koral_mat, koral_ven to koral_user;
grant select, insert, update, delete on all tables in schema koral, koral_fis, koral_mat, koral_ven
    to koral_user;
grant execute on all functions in schema koral, koral_fis, koral_mat, koral_ven to koral_user;
grant usage on sequence koral.sessao_numero to koral_user;
revoke all on koral.koral_session_dados, koral.clausula_in_dados from koral_user;
do $$
begin
    if not pg_has_role(current_user, 'koral_user', 'member') then
        execute 'grant koral_user to ' || quote_ident(current_user);
    end if;
end $$;
