select current_setting('lock_timeout') espera
