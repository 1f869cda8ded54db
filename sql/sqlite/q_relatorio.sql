SELECT V.ID_NOTA_FISCAL,
       V.DATA_EMISSAO,
       V.ESPECIE,
       V.SERIE,
       (SELECT EMP_LIVRO.RAZAO_SOCIAL
          FROM KORAL_FIS.EMPRESA EMP_LIVRO
         WHERE EMP_LIVRO.CODIGO_EMPRESA = (SELECT MIN(EMP_MOV.CODIGO_EMPRESA)
                                             FROM KORAL_FIS.EMPRESA EMP_MOV
                                            WHERE EMP_MOV.CODIGO_EMPRESA IN (SELECT NUMERO FROM temp.clausula_in WHERE CHAVE = 9)
                                              AND (EXISTS (SELECT 1
                                                             FROM KORAL_FIS.V_NOTA_ENTRADA_ICMS NFE_MOV,
                                                                  KORAL_FIS.MODELO_DOCUMENTO_EFD MDOC_MOV
                                                            WHERE NFE_MOV.CODIGO_EMPRESA = EMP_MOV.CODIGO_EMPRESA
                                                              AND NFE_MOV.MODELO = MDOC_MOV.CODIGO
                                                              AND NFE_MOV.DATA_SAIDA_ENTRADA BETWEEN :DATA_INICIAL AND :DATA_FINAL
                                                              AND (coalesce(:UF, '') = '' OR NFE_MOV.UF = :UF)
                                                              AND (NFE_MOV.CFOP IN (SELECT NUMERO FROM temp.clausula_in WHERE CHAVE = 1)
                                                                   OR NFE_MOV.CFOP IS NOT NULL
                                                                      AND EXISTS (SELECT 1 FROM temp.clausula_in WHERE CHAVE = 1 AND NUMERO = 0))
                                                              AND (NFE_MOV.CATEGORIA IN (SELECT NUMERO FROM temp.clausula_in WHERE CHAVE = 2)
                                                                   OR NFE_MOV.CATEGORIA IS NOT NULL
                                                                      AND EXISTS (SELECT 1 FROM temp.clausula_in WHERE CHAVE = 2 AND NUMERO = 0)))
                                                   OR EXISTS (SELECT 1
                                                                FROM KORAL_MAT.INUTILIZACAO_NFE I_MOV,
                                                                     KORAL_VEN.PARAMETROS P_MOV
                                                               WHERE I_MOV.CODIGO_EMPRESA = EMP_MOV.CODIGO_EMPRESA
                                                                 AND date(I_MOV.DATA_CRIACAO) BETWEEN :DATA_INICIAL AND :DATA_FINAL
                                                                 AND I_MOV.NUMERO_PROTOCOLO IS NOT NULL
                                                                 AND I_MOV.CODIGO_EMPRESA = P_MOV.CODIGO_EMPRESA
                                                                 AND I_MOV.SERIE IN(P_MOV.SERIE_MATERIA_PRIMA, P_MOV.SERIE_DEVOLUCAO_SAIDA)
                                                                 AND I_MOV.SERIE NOT IN(P_MOV.SERIE_NOTA_FRETE, P_MOV.SERIE_DEVOLUCAO_ENTRADA,P_MOV.SERIE_DEV_MATERIA_PRIMA)
                                                                 AND (coalesce(:UF, '') = '' OR EMP_MOV.UF = :UF))))) RAZAO_SOCIAL,
       V.DOCUMENTO,
       V.DOCUMENTO_NUMERO,
       coalesce(CASE WHEN V.DOC_ELETRONICO = 1 THEN v.CHAVE_ACESSO END, '') ||' ' CHAVE_ACESSO,
       V.CPF_CNPJ,
       V.RG_INSCRICAO,
       V.VALOR_TOTAL,
       V.OBSERVACOES_LIVROS,
       V.CODIGO_EMPRESA,
       V.UF,
       TRIM(V.CGC) CGC,
       formata_rg_inscricao(V.INSCRICAO_ESTADUAL,'J',V.UF_EMPRESA) INSCRICAO_ESTADUAL,
       V.DATA_SAIDA_ENTRADA,
       V.RAZAO_SOCIAL_EMITENTE,
       CASE WHEN (V.SITUACAO_NFE IN ('C', 'G')) OR (V.VALOR_CONTABIL = 0) THEN NULL ELSE V.VALOR_CONTABIL END VALOR_CONTABIL,
       V.NOTA_BASE_ICMS,
       V.NOTA_ICMS,
       V.NOTA_ICMS_ISENTAS,
       V.NOTA_ICMS_OUTRAS,
       V.NOTA_BASE_IPI,
       V.NOTA_IPI,
       V.NOTA_IPI_ISENTAS,
       V.NOTA_IPI_OUTRAS,
       V.NOTA_ICMS_DIFERENCIAL,
       V.NOTA_ICMS_ST,
       V.ID_INUTILIZACAO_NFE,
       V.CFOP
  FROM (SELECT SUM(VALOR_CONTABIL) VALOR_CONTABIL,
               NFE.ID_NOTA_FISCAL,
               NFE.DATA_EMISSAO,
               NFE.ESPECIE,
               NFE.SERIE,
               CAST(NFE.DOCUMENTO AS TEXT) DOCUMENTO,
               NFE.DOCUMENTO DOCUMENTO_NUMERO,
               NFE.CHAVE_ACESSO,
               NFE.CPF_CNPJ,
               NFE.RG_INSCRICAO,
               NFE.VALOR_TOTAL,
               SUBSTR(NFE.OBSERVACOES_LIVROS,1,255) OBSERVACOES_LIVROS,
               NFE.CODIGO_EMPRESA,
               NFE.UF,
               EMP.CGC,
               EMP.INSCRICAO_ESTADUAL,
               EMP.UF UF_EMPRESA,
               NFE.DATA_SAIDA_ENTRADA,
               NFE.RAZAO_SOCIAL RAZAO_SOCIAL_EMITENTE,
               NFE.SITUACAO_NFE,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.BASE_CALCULO_ICMS END) NOTA_BASE_ICMS,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.VALOR_ICMS END) NOTA_ICMS,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.VALOR_ICMS_ISENTAS END) NOTA_ICMS_ISENTAS,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.VALOR_ICMS_OUTRAS END) NOTA_ICMS_OUTRAS,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.BASE_CALCULO_IPI END) NOTA_BASE_IPI,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.VLR_IPI_ITEM END) NOTA_IPI,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.VALOR_IPI_ISENTAS END) NOTA_IPI_ISENTAS,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.VALOR_IPI_OUTRAS END) NOTA_IPI_OUTRAS,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.VALOR_ICMS_DIFERENCIAL END) NOTA_ICMS_DIFERENCIAL,
               SUM(CASE WHEN NFE.SITUACAO_NFE IN ('C', 'G') THEN 0 ELSE NFE.VALOR_ICMS_ST END) NOTA_ICMS_ST,
               NULL ID_INUTILIZACAO_NFE,
               NFE.MODELO,
               (SELECT group_concat(X.CFOP, ' ')
                  FROM (SELECT DISTINCT NFE_LIST.ID_NOTA_FISCAL,
                               CASE WHEN NFE_LIST.SITUACAO_NFE IN ('C', 'G') THEN NULL ELSE NFE_LIST.CFOP END CFOP
                          FROM koral_fis.v_nota_entrada_icms NFE_LIST
                         WHERE NFE_LIST.ID_NOTA_FISCAL = NFE.ID_NOTA_FISCAL
                           AND (NFE_LIST.CFOP IN (SELECT NUMERO FROM temp.clausula_in WHERE CHAVE = 1)
                                OR NFE_LIST.CFOP IS NOT NULL
                                   AND EXISTS (SELECT 1 FROM temp.clausula_in WHERE CHAVE = 1 AND NUMERO = 0))
                           AND (NFE_LIST.CATEGORIA IN (SELECT NUMERO FROM temp.clausula_in WHERE CHAVE = 2)
                                OR NFE_LIST.CATEGORIA IS NOT NULL
                                   AND EXISTS (SELECT 1 FROM temp.clausula_in WHERE CHAVE = 2 AND NUMERO = 0))
                         ORDER BY 2) X) CFOP,
               MDOC.ELETRONICO DOC_ELETRONICO
          FROM KORAL_FIS.V_NOTA_ENTRADA_ICMS NFE,
               KORAL_FIS.EMPRESA EMP,
               KORAL_FIS.MODELO_DOCUMENTO_EFD MDOC
         WHERE EMP.CODIGO_EMPRESA = NFE.CODIGO_EMPRESA
           AND NFE.MODELO = MDOC.CODIGO
           AND EMP.CODIGO_EMPRESA IN (SELECT NUMERO FROM temp.clausula_in WHERE CHAVE = 9)
           AND NFE.DATA_SAIDA_ENTRADA BETWEEN :DATA_INICIAL AND :DATA_FINAL
           AND NFE.DATA_SAIDA_ENTRADA >= :DESDE AND NFE.DATA_SAIDA_ENTRADA < :ANTES_DE
           AND (coalesce(:UF, '') = '' OR NFE.UF = :UF)
           AND (NFE.CFOP IN (SELECT NUMERO FROM temp.clausula_in WHERE CHAVE = 1)
                OR NFE.CFOP IS NOT NULL
                   AND EXISTS (SELECT 1 FROM temp.clausula_in WHERE CHAVE = 1 AND NUMERO = 0))
           AND (NFE.CATEGORIA IN (SELECT NUMERO FROM temp.clausula_in WHERE CHAVE = 2)
                OR NFE.CATEGORIA IS NOT NULL
                   AND EXISTS (SELECT 1 FROM temp.clausula_in WHERE CHAVE = 2 AND NUMERO = 0))
         GROUP BY NFE.ID_NOTA_FISCAL
        UNION ALL
        SELECT 0 VALOR_CONTABIL,
               0 ID_NOTA_FISCAL,
               date(I.DATA_CRIACAO) DATA_EMISSAO,
               'NFe' ESPECIE,
               I.SERIE,
               CASE WHEN I.NUMERO_INICIAL = I.NUMERO_FINAL THEN CAST(I.NUMERO_INICIAL AS TEXT) ELSE (I.NUMERO_INICIAL ||' a '|| I.NUMERO_FINAL) END DOCUMENTO,
               I.NUMERO_INICIAL DOCUMENTO_NUMERO,
               ' ' CHAVE_ACESSO,
               NULL CPF_CNPJ,
               '' RG_INSCRICAO,
               0 VALOR_TOTAL,
               'Inutilizada' OBSERVACOES_LIVROS,
               EMP.CODIGO_EMPRESA,
               EMP.UF,
               EMP.CGC,
               EMP.INSCRICAO_ESTADUAL,
               EMP.UF UF_EMPRESA,
               date(I.DATA_CRIACAO) DATA_SAIDA_ENTRADA,
               '' RAZAO_SOCIAL_EMITENTE,
               'I' SITUACAO_NFE,
               0 NOTA_BASE_ICMS,
               0 NOTA_ICMS,
               0 NOTA_ICMS_ISENTAS,
               0 NOTA_ICMS_OUTRAS,
               0 NOTA_BASE_IPI,
               0 NOTA_IPI,
               0 NOTA_IPI_ISENTAS,
               0 NOTA_IPI_OUTRAS,
               0 NOTA_ICMS_DIFERENCIAL,
               0 NOTA_ICMS_ST,
               I.ID_INUTILIZACAO_NFE,
               '' MODELO,
               NULL CFOP,
               NULL DOC_ELETRONICO
          FROM KORAL_MAT.INUTILIZACAO_NFE I,
               KORAL_FIS.EMPRESA EMP,
               KORAL_VEN.PARAMETROS P
         WHERE EMP.CODIGO_EMPRESA = I.CODIGO_EMPRESA
           AND EMP.CODIGO_EMPRESA IN (SELECT NUMERO FROM temp.clausula_in WHERE CHAVE = 9)
           AND date(I.DATA_CRIACAO) BETWEEN :DATA_INICIAL AND :DATA_FINAL
           AND date(I.DATA_CRIACAO) >= :DESDE AND date(I.DATA_CRIACAO) < :ANTES_DE
           AND I.NUMERO_PROTOCOLO IS NOT NULL
           AND I.CODIGO_EMPRESA = P.CODIGO_EMPRESA
           AND I.SERIE IN(P.SERIE_MATERIA_PRIMA, P.SERIE_DEVOLUCAO_SAIDA)
           AND I.SERIE NOT IN(P.SERIE_NOTA_FRETE, P.SERIE_DEVOLUCAO_ENTRADA,P.SERIE_DEV_MATERIA_PRIMA)
           AND (coalesce(:UF, '') = '' OR EMP.UF = :UF)) V
 ORDER BY V.DATA_SAIDA_ENTRADA, V.DOCUMENTO_NUMERO, V.UF IS NULL, V.UF, V.ID_NOTA_FISCAL, V.ID_INUTILIZACAO_NFE
