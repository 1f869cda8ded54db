select codigo_empresa,
       razao_social,
       trim(cgc) cgc,
       tipo_pessoa,
       formata_rg_inscricao(trim(inscricao_estadual), tipo_pessoa, uf) inscricao_estadual,
       incide_ipi
  from koral_fis.empresa
 where codigo_empresa in (select codigo_empresa from koral.empresas_permitidas)
   and codigo_empresa = :codigo_empresa
