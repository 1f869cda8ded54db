select pg_advisory_unlock_shared(('x' || substr(md5(:nome), 1, 16))::bit(64)::bigint) liberada
