select * from(
select e.uf "UF",
e.nome "Nome"
from koral_mat.estado e
)
