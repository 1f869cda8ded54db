update koral.emissao_oficial_livro
   set situacao = 'C',
       emitido_em = localtimestamp(0)
 where id = :id
   and situacao = 'P'
