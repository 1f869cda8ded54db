select id, cnpj, inscricao_estadual, data_inicial, data_final, livro_inicial, folha_inicial,
       livro_final, folha_final, emitido_em, usuario, situacao, folha_encerramento, sha256,
       codigo_verificacao, arquivo
  from koral.emissao_oficial_livro
 where sha256 = :sha256
   and situacao <> 'A'
 order by id
