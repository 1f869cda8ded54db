select z.* from (
SELECT c.sequencial_categoria_entrada "Código",
c.descricao "Descrição"
from koral_mat.categoria_nota_entrada c
) z
order by z."Código"
