select situacao, count(*) quantos
  from koral.lote_livro
 where lote = :lote
 group by situacao
