INSERT INTO KORAL.EMISSAO_OFICIAL_LIVRO
       (ID, CNPJ, INSCRICAO_ESTADUAL, DATA_INICIAL, DATA_FINAL, LIVRO_INICIAL, FOLHA_INICIAL,
        LIVRO_FINAL, FOLHA_FINAL, EMITIDO_EM, USUARIO, SITUACAO, CODIGO_VERIFICACAO, ARQUIVO)
VALUES (:id, :cnpj, :inscricao_estadual, :data_inicial, :data_final, :livro_inicial,
        :folha_inicial, :livro_final, :folha_final, SYSDATE,
        :usuario, 'P', :codigo_verificacao, :arquivo)
