select razao_social NOME from koral_fis.empresa where codigo_empresa = :empresa
