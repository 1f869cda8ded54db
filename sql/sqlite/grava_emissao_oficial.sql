insert into koral.emissao_oficial_livro
       (id, cnpj, inscricao_estadual, data_inicial, data_final, livro_inicial, folha_inicial,
        livro_final, folha_final, emitido_em, usuario, situacao, codigo_verificacao, arquivo)
values ((select coalesce(max(id), 0) + 1 from koral.emissao_oficial_livro), :cnpj,
        :inscricao_estadual, :data_inicial, :data_final, :livro_inicial,
        :folha_inicial, :livro_final, :folha_final, datetime('now', 'localtime'),
        :usuario, 'P', :codigo_verificacao, :arquivo)
