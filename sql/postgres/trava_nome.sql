select pg_try_advisory_lock(('x' || substr(md5(:nome), 1, 16))::bit(64)::bigint) travada
