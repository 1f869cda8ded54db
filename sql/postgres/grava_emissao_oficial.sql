insert into koral.emissao_oficial_livro
       (id, cnpj, inscricao_estadual, data_inicial, data_final, livro_inicial, folha_inicial,
        livro_final, folha_final, emitido_em, usuario, situacao, codigo_verificacao, arquivo)
values (:id, :cnpj, :inscricao_estadual, cast(:data_inicial as date), cast(:data_final as date),
        :livro_inicial, :folha_inicial, :livro_final, :folha_final, localtimestamp(0),
        :usuario, 'P', :codigo_verificacao, :arquivo)
