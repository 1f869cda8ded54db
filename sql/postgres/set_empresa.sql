select koral.pkg_koral_set_empresa(:empresa)
