select count(*) travas
  from pg_locks
 where locktype = 'advisory'
   and granted
   and database = (select oid from pg_database where datname = current_database())
   and objsubid = 1
   and classid::bigint = ('x' || substr(md5(:nome), 1, 8))::bit(32)::bigint
   and objid::bigint = ('x' || substr(md5(:nome), 9, 8))::bit(32)::bigint
