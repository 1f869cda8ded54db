select lote, grupo, cnpj, inscricao_estadual, competencia, situacao, maquina, processo,
       iniciado_em, concluido_em, paginas, termos, livro_final, folha_final, arquivo, motivo,
       assinado_por
  from koral.lote_livro
 where lote = :lote
   and grupo = :grupo
 order by competencia
