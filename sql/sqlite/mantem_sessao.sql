select 1 mantida
