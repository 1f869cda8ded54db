set role koral_user
