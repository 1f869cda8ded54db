select nextval('koral.emissao_oficial_livro_seq') id
