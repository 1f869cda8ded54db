select *
from(select e.codigo_empresa
, '('||printf(' %02d', e.codigo_empresa)||') '||e.razao_social razao
,substr('('||(case e.tipo_pessoa when 'F' then 'CPF' else 'CNPJ' end)||': '||empresa_consolidada.cgc||', IE: '||empresa_consolidada.ie||') '||e.razao_social,1,150) razao_social
, e.uf
, e.tipo_pessoa
, empresa_consolidada.incide_ipi
, empresa_consolidada.cgc
, empresa_consolidada.ie
, empresa_consolidada.qtde_cgc
, substr(empresa_consolidada.lista_empresa,1,60)empresas_agrupadas
from koral_fis.empresa e
,  (select min(codigo_empresa)codigo_empresa
,   substr(formata_cnpj(trim(cgc)),1,22)cgc
,   count(cgc)qtde_cgc
,   group_concat(distinct codigo_empresa)lista_empresa
,   (formata_rg_inscricao(trim(inscricao_estadual),tipo_pessoa,uf  ))IE
,    max(incide_ipi)incide_ipi
from koral_fis.empresa
where permissao_empresa(codigo_empresa) = 1
group by trim(cgc),trim(inscricao_estadual),tipo_pessoa,uf
)empresa_consolidada
where empresa_consolidada.codigo_empresa = e.codigo_empresa
order by e.cgc,empresa_consolidada.ie
)order by razao
