select set_config('tcp_keepalives_idle', '30', false) mantida,
       set_config('tcp_keepalives_interval', '10', false) intervalo,
       set_config('tcp_keepalives_count', '3', false) tentativas
