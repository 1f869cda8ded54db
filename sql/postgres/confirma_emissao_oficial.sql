update koral.emissao_oficial_livro
   set situacao = 'C'
 where id = :id
   and situacao = 'P'
