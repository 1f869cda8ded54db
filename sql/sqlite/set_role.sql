select 'KORAL_USER' papel
