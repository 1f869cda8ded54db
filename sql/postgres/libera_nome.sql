select pg_advisory_unlock(('x' || substr(md5(:nome), 1, 16))::bit(64)::bigint) liberada
