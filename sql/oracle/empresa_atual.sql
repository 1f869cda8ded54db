select KORAL.PKG_KORAL.Get_Empresa EMPRESA from dual
