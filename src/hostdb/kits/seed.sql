-- Reference rows every host database has: the states, the document models and the texts the
-- error dialog shows for the errors it knows (the first pattern that matches wins).

insert into koral_mat.estado (uf, nome) values
('AC', 'Acre'), ('AL', 'Alagoas'), ('AP', 'Amapá'), ('AM', 'Amazonas'), ('BA', 'Bahia'),
('CE', 'Ceará'), ('DF', 'Distrito Federal'), ('ES', 'Espírito Santo'), ('GO', 'Goiás'),
('MA', 'Maranhão'), ('MT', 'Mato Grosso'), ('MS', 'Mato Grosso do Sul'),
('MG', 'Minas Gerais'), ('PA', 'Pará'), ('PB', 'Paraíba'), ('PR', 'Paraná'),
('PE', 'Pernambuco'), ('PI', 'Piauí'), ('RJ', 'Rio de Janeiro'),
('RN', 'Rio Grande do Norte'), ('RS', 'Rio Grande do Sul'), ('RO', 'Rondônia'),
('RR', 'Roraima'), ('SC', 'Santa Catarina'), ('SP', 'São Paulo'), ('SE', 'Sergipe'),
('TO', 'Tocantins');

insert into koral_fis.modelo_documento_efd (codigo, descricao, eletronico) values
('01', 'Nota Fiscal', 0),
('1B', 'Nota Fiscal Avulsa', 0),
('04', 'Nota Fiscal de Produtor', 0),
('06', 'Nota Fiscal/Conta de Energia Elétrica', 0),
('08', 'Conhecimento de Transporte Rodoviário de Cargas', 0),
('21', 'Nota Fiscal de Serviço de Comunicação', 0),
('22', 'Nota Fiscal de Serviço de Telecomunicação', 0),
('55', 'Nota Fiscal Eletrônica', 1),
('57', 'Conhecimento de Transporte Eletrônico', 1),
('65', 'Nota Fiscal de Consumidor Eletrônica', 1),
('67', 'Conhecimento de Transporte Eletrônico para Outros Serviços', 1);

insert into koral.erro_mensagem (ordem, padrao, mensagem) values
(10, '%ORA-00001%', 'Já existe um registro com estes dados.'),
(11, '%duplicate key%', 'Já existe um registro com estes dados.'),
(12, '%UNIQUE constraint failed%', 'Já existe um registro com estes dados.'),
(20, '%ORA-02292%', 'O registro está sendo usado por outros cadastros e não pode ser excluído.'),
(21, '%violates foreign key%', 'O registro está sendo usado por outros cadastros e não pode ser excluído.'),
(22, '%FOREIGN KEY constraint failed%', 'O registro está sendo usado por outros cadastros e não pode ser excluído.'),
(30, '%ORA-01400%', 'Um campo obrigatório não foi preenchido.'),
(31, '%violates not-null constraint%', 'Um campo obrigatório não foi preenchido.'),
(32, '%NOT NULL constraint failed%', 'Um campo obrigatório não foi preenchido.'),
(40, '%ORA-00054%', 'O registro está em uso por outro usuário. Tente novamente em instantes.'),
(41, '%could not obtain lock%', 'O registro está em uso por outro usuário. Tente novamente em instantes.'),
(42, '%database is locked%', 'O registro está em uso por outro usuário. Tente novamente em instantes.'),
(43, '%deadlock%', 'Conflito com outra operação em andamento. Tente novamente.'),
(50, '%ORA-03113%', 'A conexão com o banco de dados foi perdida. Entre novamente no sistema.'),
(51, '%ORA-03114%', 'A conexão com o banco de dados foi perdida. Entre novamente no sistema.'),
(52, '%server closed the connection%', 'A conexão com o banco de dados foi perdida. Entre novamente no sistema.'),
(53, '%no connection to the server%', 'A conexão com o banco de dados foi perdida. Entre novamente no sistema.'),
(54, '%could not connect to server%', 'A conexão com o banco de dados foi perdida. Entre novamente no sistema.'),
(60, '%ORA-01031%', 'Você não tem permissão para esta operação.'),
(61, '%permission denied%', 'Você não tem permissão para esta operação.'),
(70, '%não é uma data válida%', 'Data inválida.'),
(71, '%is not a valid date%', 'Data inválida.'),
(72, '%não é um número%válido%', 'Valor numérico inválido.'),
(73, '%is not a valid integer%', 'Valor numérico inválido.'),
(74, '%is not a valid floating point%', 'Valor numérico inválido.'),
(80, '%Tipo de dado inválido!%', 'Tipo de dado inválido!'),
(9999, '%', 'Não foi possível concluir a operação. Use "Copiar informações técnicas" e envie o texto ao suporte.');
