update koral.emissao_oficial_livro
   set livro_inicial = :livro_inicial,
       folha_inicial = :folha_inicial,
       livro_final = :livro_final,
       folha_final = :folha_final,
       folha_encerramento = :folha_encerramento,
       sha256 = :sha256
 where id = :id
   and situacao = 'P'
