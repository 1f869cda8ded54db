select koral.pkg_koral_get_empresa() EMPRESA
