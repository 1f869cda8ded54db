select lote, grupo, cnpj, inscricao_estadual, competencia, situacao, maquina, processo,
       iniciado_em, concluido_em, paginas, termos, livro_final, folha_final, arquivo, motivo,
       assinado_por
  from koral.lote_livro
 where competencia between :data_inicial and :data_final
 order by iniciado_em, grupo, competencia
