select  * from(
select codigo_empresa,
razao_social,
uf,
incide_ipi
from koral_fis.empresa
where empresa.codigo_empresa in (select codigo_empresa from koral.empresas_permitidas)
and codigo_empresa = :codigo_empresa)
order by razao_social
