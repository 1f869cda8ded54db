select cast(null as text) usuario
