select koral.pkg_erro_mensagem_erro(CAST(:1 AS TEXT)) mensagem
