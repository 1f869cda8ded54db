select cast(session_user as varchar(128)) usuario
