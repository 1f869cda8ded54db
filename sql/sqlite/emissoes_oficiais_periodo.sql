select id, cnpj, inscricao_estadual, data_inicial, data_final, livro_inicial, folha_inicial,
       livro_final, folha_final, emitido_em, usuario, situacao, folha_encerramento, sha256,
       codigo_verificacao, arquivo
  from koral.emissao_oficial_livro
 where situacao = 'C'
   and data_inicial <= :data_final
   and data_final >= :data_inicial
 order by cnpj, inscricao_estadual, data_inicial, id
