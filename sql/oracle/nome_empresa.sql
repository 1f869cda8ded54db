select RAZAO_SOCIAL NOME from KORAL_FIS.EMPRESA WHERE Codigo_Empresa=:empresa
