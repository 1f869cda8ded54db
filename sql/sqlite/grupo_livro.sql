select trim(cgc) cnpj,
       coalesce(trim(inscricao_estadual), '') inscricao_estadual
  from koral_fis.empresa
 where codigo_empresa in (select codigo_empresa from koral.empresas_permitidas)
   and codigo_empresa = :codigo_empresa
