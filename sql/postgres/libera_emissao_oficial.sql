select pg_advisory_unlock(('x' || substr(md5('emissao_oficial_livro/' || :cnpj || '/'
           || :inscricao_estadual), 1, 16))::bit(64)::bigint) liberada
