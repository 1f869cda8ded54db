insert into koral.lote_livro as livro
       (lote, grupo, cnpj, inscricao_estadual, competencia, situacao, maquina, processo,
       iniciado_em, concluido_em, paginas, termos, livro_final, folha_final, arquivo, motivo,
       assinado_por)
values (:lote, :grupo, :cnpj, :inscricao_estadual, cast(:competencia as date), :situacao,
        :maquina, :processo, localtimestamp(0),
        case when :situacao = 'I' then null else localtimestamp(0) end,
        :paginas, :termos, :livro_final, :folha_final, :arquivo, :motivo, :assinado_por)
on conflict (lote, grupo, competencia) do update
   set situacao = excluded.situacao, maquina = excluded.maquina, processo = excluded.processo,
       iniciado_em = case when excluded.situacao = 'I' then excluded.iniciado_em
                          else livro.iniciado_em end,
       concluido_em = excluded.concluido_em, paginas = excluded.paginas,
       termos = excluded.termos, livro_final = excluded.livro_final,
       folha_final = excluded.folha_final, arquivo = excluded.arquivo, motivo = excluded.motivo,
       assinado_por = excluded.assinado_por
