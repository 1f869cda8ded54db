create temp table if not exists clausula_in (
    chave integer not null,
    numero real,
    data text,
    caracter varchar(4000)
)
