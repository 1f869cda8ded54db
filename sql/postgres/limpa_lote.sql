delete from koral.lote_livro where lote = :lote
