select coalesce(max(id), 0) + 1 id from koral.emissao_oficial_livro
