update koral.emissao_oficial_livro
   set situacao = 'A'
 where id = :id
   and situacao = 'P'
