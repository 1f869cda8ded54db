select localtimestamp(0) "Data"
