update koral.emissao_oficial_livro
   set situacao = 'C',
       emitido_em = datetime('now', 'localtime')
 where id = :id
   and situacao = 'P'
