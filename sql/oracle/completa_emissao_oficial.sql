UPDATE KORAL.EMISSAO_OFICIAL_LIVRO
   SET LIVRO_INICIAL = :livro_inicial,
       FOLHA_INICIAL = :folha_inicial,
       LIVRO_FINAL = :livro_final,
       FOLHA_FINAL = :folha_final,
       FOLHA_ENCERRAMENTO = :folha_encerramento,
       SHA256 = :sha256
 WHERE ID = :id
   AND SITUACAO = 'P'
