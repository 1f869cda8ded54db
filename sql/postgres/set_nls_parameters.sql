select koral.set_nls_parameters()
