select set_config('lock_timeout', :espera, false) espera
