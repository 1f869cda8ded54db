select pg_try_advisory_lock_shared(('x' || substr(md5(:nome), 1, 16))::bit(64)::bigint) travada
